// The replaceable transport factory: the platform's transport unless a test put its own in place.
#include "web/transport.h"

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

}  // namespace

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
