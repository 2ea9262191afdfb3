// AppFile: the application registry "VESK_APP_FILE" as an editable list.
// The library only reads the registry; veskctl writes it in the same
// envelope and record format (records "key#developer#flag#number" joined
// with ";"), so what it writes is exactly what vesk_init loads.
#ifndef VESK_CLI_APP_FILE_H_
#define VESK_CLI_APP_FILE_H_

#include <string>
#include <vector>

#include "codec/app_registry.h"

class AppFile {
 public:
  // Reads and deciphers a registry; with missing_ok a missing file gives an
  // empty registry. Throws CliFailure for an unreadable or malformed file.
  static AppFile Load(const std::string& path, bool missing_ok);

  const std::vector<AppEntry>& entries() const { return entries_; }

  // Replaces the record of the same application key, or appends one.
  // Throws CliFailure for a field the format cannot carry (empty, or with
  // "#", ";" or control bytes).
  void Put(const AppEntry& entry);
  // Removes every record of the key; false when there was none.
  bool Remove(const std::string& app_key);

  // The deciphered registry text.
  std::string Text() const;
  // Writes the enciphered registry crash-safely (a new file gets mode
  // 0600; it holds developer keys). An empty registry is
  // written as no file at all, since the envelope cannot hold no text.
  void Save(const std::string& path) const;

 private:
  std::vector<AppEntry> entries_;
};

#endif  // VESK_CLI_APP_FILE_H_
