// Lets a standalone peer notice that the process that started it has gone.
#pragma once

namespace zevrin::peers {

class ParentWatch {
 public:
  ParentWatch();  // remembers the current parent
  ~ParentWatch();
  ParentWatch(const ParentWatch&) = delete;
  ParentWatch& operator=(const ParentWatch&) = delete;
  // False once the parent has ended; true while it lives or when it cannot be watched.
  bool ParentAlive() const;

 private:
  long parent_ = 0;
  void* handle_ = nullptr;
};

}  // namespace zevrin::peers
