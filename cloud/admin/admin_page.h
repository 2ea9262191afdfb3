// The web view at /_admin: one self-contained HTML page (no outside script,
// style or font) showing the applications, groups with their users and
// models, the records per kind decoded, the transaction ids, the last
// requests and the faults in force. It shows the state it was served with
// at once and refreshes it every second from the JSON answers; it has
// controls to reset and to set or clear a fault. Every text is put into the
// page as text, never as markup.
#ifndef VESK_CLOUD_ADMIN_ADMIN_PAGE_H_
#define VESK_CLOUD_ADMIN_ADMIN_PAGE_H_

#include <string>

namespace vcloud {

class AdminPage {
 public:
  // initial: {"state": ..., "requests": ..., "faults": ...}
  static std::string Render(const std::string& initial_json);
};

}  // namespace vcloud

#endif  // VESK_CLOUD_ADMIN_ADMIN_PAGE_H_
