#include "commands.h"

#include <utility>

std::function<void()> CliContext::Command(std::function<void()> body) {
  return [this, body = std::move(body)] {
    out.SetJson(json);
    body();
  };
}
