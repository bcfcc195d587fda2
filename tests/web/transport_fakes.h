// Test seams over the transport factory: record what the web client hands the transport, or make
// the first attempts fail with a chosen code before the real transport takes over.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "web/transport.h"

namespace zevrin::testing {

// Installs a factory for the lifetime of the object and puts the previous one back afterwards.
class ScopedTransportFactory {
 public:
  explicit ScopedTransportFactory(HttpTransportFactory factory)
      : previous_(SetHttpTransportFactory(std::move(factory))) {}
  ~ScopedTransportFactory() { SetHttpTransportFactory(std::move(previous_)); }

 private:
  HttpTransportFactory previous_;
};

// What every transport made by the factory was asked, shared between the transports and the test.
struct TransportLog {
  std::mutex mutex;
  std::vector<TransportRequest> requests;
  int failures_left = 0;
  int failure_code = kTransportCannotConnect;
};

// Fails while the log has failures left, then passes the request to the platform's transport.
class ScriptedTransport final : public HttpTransport {
 public:
  explicit ScriptedTransport(std::shared_ptr<TransportLog> log) : log_(std::move(log)), real_(NewPlatformTransport()) {}
  TransportResponse Perform(const TransportRequest& request) override {
    {
      std::lock_guard<std::mutex> lock(log_->mutex);
      log_->requests.push_back(request);
      if (log_->failures_left > 0) {
        --log_->failures_left;
        TransportResponse failed;
        failed.error = log_->failure_code;
        return failed;
      }
    }
    return real_->Perform(request);
  }

 private:
  std::shared_ptr<TransportLog> log_;
  std::unique_ptr<HttpTransport> real_;
};

inline HttpTransportFactory ScriptedFactory(std::shared_ptr<TransportLog> log) {
  return [log] { return std::unique_ptr<HttpTransport>(new ScriptedTransport(log)); };
}

}  // namespace zevrin::testing
