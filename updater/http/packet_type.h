#ifndef UPDATER_HTTP_PACKET_TYPE_H_
#define UPDATER_HTTP_PACKET_TYPE_H_

namespace com::quorvex::updater::http {

// Which buffer a libcurl write callback appends to.
enum class PacketType {
  HEADERS,
  BODY,
};

}  // namespace com::quorvex::updater::http

#endif  // UPDATER_HTTP_PACKET_TYPE_H_
