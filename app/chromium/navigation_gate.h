#pragma once

// Holds back what reads a page while a navigation of it is under way.
// "Page.navigate" is sent and the agent is answered at once, but Chromium
// answers the call only once the new document has committed; a script or a
// screenshot sent in between would run on the page being left, so an agent
// reading right after navigating would see the old page (or an empty one).
// Work that reads the page is queued here until every navigation sent
// before it has its answer (the new page, a load error, or the session's
// time-out). A change of the page's size is held for in the same way: until
// Chromium has applied it, the page reads its window's size.

#include <functional>
#include <mutex>
#include <vector>

namespace tavolen::app::chromium {

class NavigationGate {
 public:
  // A navigation was sent; pair with `finished` once its answer arrives.
  void started();
  // A navigation's answer arrived; runs the held work once none is left.
  void finished();
  // Runs `work` now when no navigation is under way, else when the last
  // one finishes, in the order it was given. It runs outside the gate's lock.
  void after_navigation(std::function<void()> work);

 private:
  std::mutex mutex_;
  int under_way_ = 0;
  std::vector<std::function<void()>> held_;
};

}  // namespace tavolen::app::chromium
