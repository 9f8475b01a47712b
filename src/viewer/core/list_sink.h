// Where the viewer's list texts go: the list box of a dialog, halvdb's standard output, a
// test's vector. Search and fee-schedule code fill any of them the same way.
#pragma once

#include <string>
#include <string_view>

namespace halv::viewer {

enum class AddLineResult {
  Added,
  OutOfSpace,  // the list cannot take another line
  Failed,      // any other refusal
};

class ListSink {
 public:
  virtual ~ListSink() = default;
  // Filling starts: the list is emptied (a window also stops redrawing and shows the wait
  // cursor).
  virtual void begin() {}
  virtual AddLineResult add(const std::string& line) = 0;
  // Filling is over: redraw, restore the cursor.
  virtual void end() {}
};

// Adds one line and reports a refusal to the user ("---LB_ERRSPACE---" or "---LB_ERR---",
// caption "Kelvora Halvic Viewer"). False when filling must stop.
bool AddListLine(ListSink& sink, const std::string& line);

// Calls begin() at construction and end() when it goes, on every path out.
class ListFilling {
 public:
  explicit ListFilling(ListSink& sink) : sink_(sink) { sink_.begin(); }
  ~ListFilling() { sink_.end(); }
  ListFilling(const ListFilling&) = delete;
  ListFilling& operator=(const ListFilling&) = delete;

 private:
  ListSink& sink_;
};

}  // namespace halv::viewer
