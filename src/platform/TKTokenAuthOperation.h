#pragma once

// What the platform fills in to authenticate the user to a token before an operation is retried.
class TKTokenAuthOperation {
public:
    virtual ~TKTokenAuthOperation() = default;
    // Called once the platform has filled the operation in; the default does nothing and succeeds.
    virtual bool finish() { return true; }
};
