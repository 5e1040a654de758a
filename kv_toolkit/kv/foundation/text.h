#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kv {

// A run of elements. A piece handed out by for_each_split points into the caller's text
// (owned false); a callback that replaces data by its own new[] block sets owned.
template <typename T>
struct array {
    T* data = nullptr;
    int size = 0;
    bool owned = false;
};

// Calls callback for each piece between separators, without copying. max_splits > 0 limits
// the number of cuts; the last piece is the rest of the text. An empty text calls nothing.
void for_each_split(const std::string& text, char separator,
                    std::function<void(array<char>&)> callback, int max_splits);

// The pieces between separators, copied. An empty text gives one empty piece.
std::vector<std::string> split(const std::string& text, char separator, int max_splits);

template <typename T>
std::string to_string(const T& value);

// Decimal text through one process-wide buffer: GUI thread only.
template <>
std::string to_string<int>(const int& value);

}  // namespace kv
