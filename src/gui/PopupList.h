// A list a field shows in place of its own entries when it is clicked: a browser. The field's
// owner fills it when the pop-up opens; the pop-up shows the texts in one scrolling column,
// filters them by what the user types, and hands the index of the chosen entry back.
// GUI thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kv9::gui {

struct PopupList {
    struct Entry {
        std::string text; // what the row shows (UTF-8)
        std::string name; // what typing finds (UTF-8); empty: the text
    };
    std::vector<Entry> entries;
    // The entry marked and scrolled into view when the list opens, -1 for none.
    int current = -1;
    // Told the index of the chosen entry (into `entries`).
    std::function<void(int entry)> choose;
    // Shown in the find row while nothing has been typed.
    std::string prompt = "Type to find";
};

} // namespace kv9::gui
