/*
 * Parses the text into a local document and calls Take while it lives, because root points into
 * it.
 */
#include "transport/response_interface.h"

#include <tinyxml2.h>

bool ResponseInterface::InitFromResponse(const char* response, uint32_t length) {
  CloudAnswer answer;
  tinyxml2::XMLDocument doc;
  if (response != nullptr) {
    answer.text = response;
    answer.length = length;
    if (doc.Parse(response, length) == tinyxml2::XML_SUCCESS) answer.root = doc.RootElement();
  }
  return Take(answer);
}
