// A broken internal check (an index outside its list, a state that cannot be): the one failure the
// plug-in does not survive. The export boundary turns it into the fault report that ends the process;
// every other exception fails only the message or request that raised it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zevrin {

class InternalFault : public std::logic_error {
 public:
  InternalFault(std::int32_t code, const std::string& text) : std::logic_error(text), code_(code) {}
  std::int32_t code() const { return code_; }

 private:
  std::int32_t code_;
};

}  // namespace zevrin
