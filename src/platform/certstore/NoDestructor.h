// Process-wide state that is built on first use and never destroyed: at exit OpenSSL and the
// PKCS#11 module may already be torn down by their own exit handlers, and freeing keys or
// finalising the module after that crashes. The system reclaims it all with the process.
#pragma once

#include <new>
#include <utility>

namespace kel::certstore {

template <class T>
class NoDestructor {
 public:
  template <class... Args>
  explicit NoDestructor(Args&&... aArgs) {
    ::new (static_cast<void*>(FStorage)) T(std::forward<Args>(aArgs)...);
  }
  NoDestructor(const NoDestructor&) = delete;
  NoDestructor& operator=(const NoDestructor&) = delete;
  T& operator*() { return *std::launder(reinterpret_cast<T*>(FStorage)); }
  T* operator->() { return &**this; }

 private:
  alignas(T) unsigned char FStorage[sizeof(T)];
};

}  // namespace kel::certstore
