// Process-wide set-up of the HTTP library, done once before the first
// transfer. Thread-safe; later calls do nothing.
#ifndef VESK_TRANSPORT_TRANSPORT_INIT_H_
#define VESK_TRANSPORT_TRANSPORT_INIT_H_

namespace TransportInit {
void Once();
}  // namespace TransportInit

#endif  // VESK_TRANSPORT_TRANSPORT_INIT_H_
