#pragma once

// How long a connection waits for the server before a call ends with an error, so that a
// server that stops answering never holds a call for good. Seconds.
struct ConnectionTimeouts {
    int login = 15; // connecting, the server's greeting included
    int io = 60;    // any one read or write on the way to the server and back
    int query = 60; // one statement, where the driver bounds statements
};
