// vesk-cloud: a local emulator of the cloud service, for developing and
// testing applications and capability libraries against it. See
// cloud_options.h for the command line and cloud_service.h for the paths.
// Exit status 0 on success, 1 for a command line or input it cannot use,
// 2 when it cannot do what was asked (port in use, data directory locked or
// missing, unknown application key); every failure is one line on stderr.
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "admin/answer_log.h"
#include "cloud_options.h"
#include "handlers/cloud_service.h"
#include "handlers/settings_handler.h"
#include "serving/cloud_server.h"
#include "serving/tls_material.h"
#include "store/cloud_store.h"
#include "store/data_dir_lock.h"
#include "store/dumper.h"

namespace {

using vcloud::CloudOptions;

// Creates the data directory and its parents; the data directory itself is
// made the owner's only (0700) also when it existed.
bool MakeDirs(const std::string& path) {
  // Makes each prefix that ends before a '/' or at the end: "a/b" makes "a", then "a/b". It starts
  // at 1 so that a leading '/' does not yield an empty name.
  for (size_t at = 1; at <= path.size(); ++at) {
    if (at != path.size() && path[at] != '/') continue;
    const std::string part = path.substr(0, at);
    // mkdir reports EEXIST for a plain file too, so it proves little here; the stat below is what
    // shows that the full path is a directory.
    if (mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat st {};
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && chmod(path.c_str(), 0700) == 0;
}

// Reads a whole file; false with the system's reason.
bool ReadFile(const std::string& path, std::string* text, std::string* error) {
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    *error = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  struct stat st {};
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
    *error = std::strerror(EISDIR);
    return false;
  }
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) {
    *error = std::strerror(errno != 0 ? errno : EIO);
    return false;
  }
  *text = content.str();
  return true;
}

constexpr int kBadInput = 1;
constexpr int kCannot = 2;

int Fail(const std::string& message, int status = kCannot) {
  // Cuts the message at its first line feed to keep it to one line. Without one, find gives npos
  // and substr keeps it all.
  std::cerr << "vesk-cloud: " << message.substr(0, message.find('\n')) << std::endl;
  return status;
}

// Unlike Serve, it neither creates the data directory nor acquires a DataDirLock.
int Dump(const CloudOptions& options) {
  struct stat st {};
  const std::string db = vcloud::CloudStore::DatabasePath(options.data_dir);
  // Checked before the store is opened, so a directory without a database is answered with a plain
  // message.
  if (stat(db.c_str(), &st) != 0) return Fail("no data in " + options.data_dir);
  vcloud::CloudStore store(options.data_dir);
  // JSON goes out without the heading line, so that standard output holds one JSON document and
  // nothing else.
  if (options.json) {
    vcloud::Dumper(store).PrintJson(std::cout);
    std::cout.flush();
    return 0;
  }
  std::cout << "vesk-cloud data in " << options.data_dir << "\n";
  vcloud::Dumper(store).Print(std::cout);
  std::cout.flush();
  return 0;
}

int AddModel(const CloudOptions& options) {
  struct stat st {};
  const std::string db = vcloud::CloudStore::DatabasePath(options.data_dir);
  if (stat(db.c_str(), &st) != 0) {
    return Fail("no data in " + options.data_dir + " (serve it once with --app " +
                options.model_app + ":DEVELOPERKEY)");
  }
  vcloud::CloudStore store(options.data_dir);
  const std::vector<std::string> known = store.AppKeys();
  // Only keys the store knows are accepted; Serve hands it the keys through RememberApps.
  if (std::find(known.begin(), known.end(), options.model_app) == known.end()) {
    std::string list;
    for (const std::string& key : known) list += (list.empty() ? "" : ", ") + key;
    return Fail("unknown application key \"" + options.model_app +
                "\" (known: " + (list.empty() ? "none" : list) + ")");
  }
  store.AddModel(options.model_app, options.model_user, options.model_type, options.model_subtype);
  std::cout << "model " << options.model_type << "/" << options.model_subtype << " of user \""
            << options.model_user << "\" [" << options.model_app << "] enrolled" << std::endl;
  return 0;
}

int Serve(const CloudOptions& options) {
  if (!MakeDirs(options.data_dir)) return Fail("cannot create " + options.data_dir);
  vcloud::DataDirLock lock;
  std::string lock_error;
  if (!lock.Acquire(options.data_dir, &lock_error)) return Fail(lock_error);
  vcloud::ServiceOptions service_options;
  service_options.apps = options.apps;
  service_options.extra_abilities = options.abilities;
  if (!options.settings_file.empty()) {
    std::string error;
    if (!ReadFile(options.settings_file, &service_options.settings_document, &error)) {
      return Fail("cannot read " + options.settings_file + ": " + error, kBadInput);
    }
    if (!vcloud::SettingsHandler::Validate(service_options.settings_document, &error)) {
      return Fail(options.settings_file + ": " + error, kBadInput);
    }
  }
  service_options.verbose = options.verbose;
  vcloud::ServerOptions server_options;
  server_options.host = options.host;
  server_options.port = options.port;
  server_options.tls = options.tls;
  server_options.max_body = options.max_body;
  if (options.tls) {
    std::string error;
    if (!vcloud::TlsMaterial::Ensure(options.data_dir, &server_options.tls_files, &error)) {
      return Fail(error);
    }
  }

  // SIGINT and SIGTERM are taken by sigwait below; every thread started
  // from here on inherits the blocked mask.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  vcloud::CloudStore store(options.data_dir);
  std::vector<std::string> app_keys;
  for (const vcloud::AppCredential& app : options.apps) app_keys.push_back(app.app_key);
  store.RememberApps(app_keys);
  vcloud::AnswerLog log(&std::cout);
  vcloud::CloudService service(store, service_options, &log);
  for (const auto& fault : options.faults) service.faults().SetFault(fault.first, fault.second);
  for (const auto& delay : options.delays) service.faults().SetDelay(delay.first, delay.second);
  vcloud::CloudServer server(service, server_options);
  std::string error;
  if (!server.Start(&error)) return Fail(error);

  std::cout << "vesk-cloud listening on " << server.BaseUrl() << ", data in " << options.data_dir
            << "\n";
  for (const vcloud::AppCredential& app : options.apps) {
    std::cout << "application key " << app.app_key << ", developer key " << app.developer_key
              << (options.default_app ? " (the default pair)" : "") << "\n";
  }
  if (options.tls) {
    std::cout << "private CA: cafile=" << server_options.tls_files.ca_cert << "\n";
  }
  std::cout << "add to the configuration:\n"
            << server.ConfigLine(options.apps.front().app_key, options.apps.front().developer_key)
            << std::endl;

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  log.Write(std::string("stopping on ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM"));
  server.Stop();
  std::cout << "vesk-cloud stopped" << std::endl;
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Everything it writes (database, certificates, lock) is the owner's only.
  umask(077);
  CloudOptions options;
  std::string error;
  // Command-line errors end with status 1, while exceptions thrown by a command end with 2 through
  // the handler below.
  if (!vcloud::CloudOptionsParser::Parse(argc, argv, &options, &error)) {
    return Fail(error + " (see vesk-cloud help)", kBadInput);
  }
  try {
    switch (options.command) {
      case CloudOptions::Command::kHelp:
        std::cout << options.help_text;
        return 0;
      case CloudOptions::Command::kVersion:
        std::cout << "vesk-cloud " << VESK_CLOUD_VERSION << std::endl;
        return 0;
      case CloudOptions::Command::kDump:
        return Dump(options);
      case CloudOptions::Command::kAddModel:
        return AddModel(options);
      case CloudOptions::Command::kServe:
        return Serve(options);
    }
  } catch (const std::exception& e) {
    return Fail(e.what());
  }
  return 0;
}
