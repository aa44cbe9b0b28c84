#pragma once

// OpenSSL lists the threads that have used it, under one lock that a thread takes when it first uses OpenSSL
// and again when it ends, and has no fork handlers: a child forked while another thread held that lock waits
// for ever at its own first use. A thread that calls into our code is put on that list, and taken off it when
// it ends, in a fork-safe section, before and after any other use of OpenSSL it makes through us.
class OpenSslThreadState {
public:
    // On a thread's first call; cheap afterwards.
    static void enterThisThread();
};
