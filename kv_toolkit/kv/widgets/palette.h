#pragma once

// Pieces of the dark look shared by the widgets' style sheets.
namespace kv::palette {

// The rule that ends almost every widget's sheet.
inline constexpr const char* tool_tip_rule =
    "QToolTip{border:1px solid "
    "rgb(99,99,99);background-image:none;background-color:rgb(47,47,47);}";

}  // namespace kv::palette
