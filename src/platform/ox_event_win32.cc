// OxEvent on Windows: an unnamed auto-reset event object.
#include <windows.h>

#include <new>

#include "platform/ox_event.h"

struct OxEvent::Impl {
  HANDLE event;
};

OxEvent::OxEvent() : impl_(nullptr) {
  HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  if (event == nullptr) return;
  impl_ = new (std::nothrow) Impl{event};
  if (impl_ == nullptr) CloseHandle(event);
}

OxEvent::~OxEvent() {
  if (impl_ == nullptr) return;
  CloseHandle(impl_->event);
  delete impl_;
}

bool OxEvent::Wait(uint32_t ms) {
  if (impl_ == nullptr) return true;
  // An auto-reset event is cleared by the wait that it releases.
  return WaitForSingleObject(impl_->event, ms) == WAIT_OBJECT_0;
}

void OxEvent::Set() {
  if (impl_ != nullptr) SetEvent(impl_->event);
}

void OxEvent::Reset() {
  if (impl_ != nullptr) ResetEvent(impl_->event);
}
