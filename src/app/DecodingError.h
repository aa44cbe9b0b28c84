// Why a JSON value could not be read as a record: which key, and what was wrong with it.
#pragma once

#include <stdexcept>
#include <string>

namespace Vantreo {

class DecodingError : public std::runtime_error {
public:
    enum class Kind {
        keyNotFound,    // a required key is missing
        typeMismatch,   // a value, or the object itself, has another JSON type
        dataCorrupted,  // a number that does not fit the field's type
    };

    // codingPath: the keys and indexes from the outermost object to the value, as "messages[0].to[1].messageID".
    DecodingError(Kind kind, std::string codingPath, const std::string& description);

    Kind kind() const { return kind_; }
    const std::string& codingPath() const { return codingPath_; }

private:
    Kind kind_;
    std::string codingPath_;
};

}  // namespace Vantreo
