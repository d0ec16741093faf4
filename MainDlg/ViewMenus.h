// The context menu of the file view, chosen by the view, the folder depth,
// the search state and the selection counts.
#pragma once

namespace views {

// `selected` tiles of which `files` are files (not folders); the template
// name of the menu, or nullptr when the view shows none.
const wchar_t* ChooseTileMenu(int view, int depth, bool searching, int selected, int files);

}  // namespace views
