// The replaceable transport factory (the platform's transport unless a test put its own in place) and
// the test seam over body caps.
#include "web/transport.h"

#include <atomic>
#include <mutex>

namespace zevrin {

namespace {

std::mutex& FactoryMutex() {
  static std::mutex mutex;
  return mutex;
}

HttpTransportFactory& Factory() {
  static HttpTransportFactory factory;
  return factory;
}

std::atomic<std::size_t> g_cap_divisor{1};

}  // namespace

std::size_t SetBodyCapDivisorForTest(std::size_t divisor) {
  return g_cap_divisor.exchange(divisor == 0 ? 1 : divisor);
}

std::size_t EffectiveBodyCap(std::size_t cap) {
  if (cap == 0) return 0;
  std::size_t scaled = cap / g_cap_divisor.load();
  return scaled == 0 ? 1 : scaled;
}

HttpTransportFactory SetHttpTransportFactory(HttpTransportFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryMutex());
  HttpTransportFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

std::unique_ptr<HttpTransport> NewHttpTransport() {
  HttpTransportFactory factory;
  {
    std::lock_guard<std::mutex> lock(FactoryMutex());
    factory = Factory();
  }
  if (factory) return factory();
  return NewPlatformTransport();
}

}  // namespace zevrin
