// The message of the exception of class E that a call raises; a test failure when it raises
// none or another class.
#pragma once

#include <gtest/gtest.h>

#include <string>

namespace kel::test {

template <class E, class F>
std::string MessageOf(F&& aCall) {
  try {
    aCall();
  } catch (const E& e) {
    return e.Message();
  }
  ADD_FAILURE() << "no exception of the expected class";
  return {};
}

}  // namespace kel::test
