// The plain Qt reference list of the benchmarks: a QListView in icon mode
// with the file area's tile pitch (150 x 100), uniform items, static layout.
#pragma once

#include <QListView>

namespace benchutil {

inline void MakeIconList(QListView& view, int width, int height) {
  view.setViewMode(QListView::IconMode);
  view.setMovement(QListView::Static);
  view.setResizeMode(QListView::Adjust);
  view.setUniformItemSizes(true);
  view.setGridSize(QSize(150, 100));
  view.setSpacing(0);
  view.resize(width, height);
}

}  // namespace benchutil
