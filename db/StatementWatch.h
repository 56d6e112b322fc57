#pragma once

#include <mutex>
#include <sql.h>
#include <vector>

// The statements of one connection that are inside a call that may take long (running a
// statement), so that another thread can ask the driver to cancel them. Only such calls are
// cancelled: some drivers treat a cancel outside one as closing the cursor, which would pull
// the result away from under the thread reading it.
class StatementWatch {
public:
    // Marks `stmt` as executing while it lives; a null watch marks nothing.
    class Executing {
    public:
        Executing(StatementWatch* watch, SQLHSTMT stmt);
        ~Executing();
        Executing(const Executing&) = delete;
        Executing& operator=(const Executing&) = delete;

    private:
        StatementWatch* watch_;
        SQLHSTMT stmt_;
    };

    // SQLCancel on every executing statement. Blocks as long as the driver does (one driver
    // opens a second connection to cancel, which waits on a server that does not answer), so
    // it is never called on the window's thread; the statements stay allocated meanwhile.
    // Answers how many statements were asked to cancel.
    int cancelAll();

private:
    std::mutex mutex_;
    std::vector<SQLHSTMT> executing_;
};
