#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/Messages.h"

namespace sc::test {

// While alive, message and error boxes and notices are recorded instead of shown (each box answers its
// default),
// and the operator's log starts empty and is not echoed to standard error.
class CapturedMessages {
public:
    struct Box {
        MessageKind kind;
        std::string text;
    };

    CapturedMessages();
    ~CapturedMessages();
    CapturedMessages(const CapturedMessages&) = delete;
    CapturedMessages& operator=(const CapturedMessages&) = delete;

    std::vector<Box> Boxes() const;
    std::vector<std::string> Texts() const;    // the boxes' texts only
    std::vector<std::string> Notices() const;  // non-modal notices, in order
    std::vector<std::string> LogLines() const;
    void Clear();

private:
    class Recorder;
    std::shared_ptr<Recorder> recorder_;
};

}  // namespace sc::test
