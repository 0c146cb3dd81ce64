#pragma once
// A certificate authority made at test time, and leaf certificates it issues for local servers.

#include <memory>
#include <string>
#include <vector>

namespace velk::testkit {

struct KeyCert {
  std::string cert_pem;
  std::string key_pem;
};

class TestCa {
 public:
  explicit TestCa(const std::string& common_name = "VELK Test CA");
  ~TestCa();
  TestCa(const TestCa&) = delete;
  TestCa& operator=(const TestCa&) = delete;

  // The CA certificate, to trust in a client (TransportOverrides::ca_pem).
  const std::string& pem() const { return pem_; }

  // A server certificate for these DNS names and IP addresses, valid from an hour ago for a day.
  KeyCert issue(const std::vector<std::string>& dns_names,
                const std::vector<std::string>& ip_addresses = {"127.0.0.1"}) const;

  // One authority for the whole test process (keys are made once).
  static const TestCa& shared();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string pem_;
};

}  // namespace velk::testkit
