#pragma once

#include <exception>
#include <string>

namespace kv {

// The toolkit's exception: its message goes to standard error as soon as it is made.
class exception : public std::exception {
public:
    explicit exception(const std::string& message);
    ~exception() override;
    const char* what() const noexcept override;

    std::string message;
};

}  // namespace kv
