// Typed results that measures attach to a picture or a tile. Each context type
// gets a small process-wide number; a map from that number to the context
// object lets any measure find another's result, or a default one.
#pragma once

#include <map>
#include <memory>
#include <type_traits>

namespace Algo {

class Context {
 public:
  virtual ~Context() = default;
};

class UniqueIndex {
 protected:
  // Hands out 0, 1, 2, ... once per call; only distinctness matters.
  static int next();
};

template <class T>
class UniqueIndex_T : UniqueIndex {
 public:
  static int index() {
    static const int ms_index = next();
    return ms_index;
  }
};

// The contexts of one picture or tile. Base is the family (picture or tile)
// that the stored types must belong to.
template <class Base>
class ContextMap {
 public:
  // The context of type T, made with its defaults on first request.
  template <class T>
  T& get() {
    static_assert(std::is_base_of_v<Base, T>, "context of the wrong family");
    std::shared_ptr<Context>& slot = contexts_[UniqueIndex_T<T>::index()];
    if (!slot) slot = std::make_shared<T>();
    return static_cast<T&>(*slot);
  }

  // The context of type T when a measure made one, else null; never allocates.
  template <class T>
  const T* find() const {
    static_assert(std::is_base_of_v<Base, T>, "context of the wrong family");
    auto it = contexts_.find(UniqueIndex_T<T>::index());
    return it == contexts_.end() ? nullptr : static_cast<const T*>(it->second.get());
  }

 private:
  std::map<int, std::shared_ptr<Context>> contexts_;
};

}  // namespace Algo
