// The one shape of a table-driven test row: an input and what it must give.
#pragma once

namespace quiln::tests {

template <class In, class Out>
struct TestCase {
  In in;
  Out out;
};

}  // namespace quiln::tests
