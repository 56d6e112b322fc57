#pragma once

struct BrowseTarget;

// Shows the rows of the table opened last whose chosen field contains the keyword. Every
// failure is swallowed: the grid then shows nothing and the status keeps its text.
//
// The keyword never becomes statement text. Where the driver takes parameters it is bound as
// one; where it does not, the table is read and its rows are matched in memory with the same
// LIKE rules, so quotes and other characters cannot change what runs.
//
// A pending edit in the grid is saved first; when the database refuses it, that DbError is
// thrown and nothing is searched.
void runKeywordSearch(const BrowseTarget& target);
