/*
 * Sends filled messages of the protocol through a serialise and parse cycle and reads selected
 * fields back. The work is shared by reparsed(), which makes the checks on the bytes and returns
 * the parsed copy; the cases then look at values that are easily lost, such as negative numbers,
 * sizes beyond 32 bits, embedded NUL bytes and field presence. The cases are lambdas in one table,
 * run in order by the loop at the end, and they share no state but the constant token and the
 * fullConfig() builder.
 */
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "proto/agent_control.h"
#include "proto/client_ipc.h"
#include "proto/clipboard_event.h"
#include "proto/clipboard_formats.h"
#include "proto/data_transfer.h"
#include "proto/desktop_extensions.h"
#include "proto/desktop_input.h"
#include "proto/desktop_manager_ipc.h"
#include "proto/desktop_stream.h"
#include "proto/drag_action.h"
#include "proto/drag_event.h"
#include "proto/dragboard.h"
#include "proto/file_descriptors.h"
#include "proto/file_list.h"
#include "proto/file_manager_ipc.h"
#include "proto/file_transfer.h"
#include "proto/geometry.h"
#include "proto/session.h"
#include "proto/text_clipboard.h"

namespace proto {
namespace {

// Serialises `message`, parses the bytes into a new message and checks that it writes the same
// bytes again and that the bytes without their last one do not parse.
template <typename T>
T reparsed(const T& message) {
  const std::string wire = message.SerializeAsString();
  // The size computed in advance must match what is really written, since callers may size a
  // buffer by it.
  EXPECT_EQ(message.ByteSizeLong(), wire.size());
  T copy;
  // Not fatal: after a failed parse the copy is still returned, and the caller's own expectations
  // show which fields are missing.
  EXPECT_TRUE(copy.ParseFromString(wire));
  EXPECT_EQ(wire, copy.SerializeAsString());
  // A field takes at least two bytes, its tag and a value or length, so cutting one byte always
  // leaves the last field incomplete and never ends neatly between two fields. Empty output has no
  // byte to cut; it would parse again and fail the expectation.
  if (!wire.empty()) {
    T truncated;
    EXPECT_FALSE(truncated.ParseFromString(wire.substr(0, wire.size() - 1)));
  }
  return copy;
}

// The length is passed because the second byte is NUL: without it the string would end after one
// byte. The bytes from 0x80 up check that the value is carried unchanged and not treated as text.
const std::string kToken("\x10\x00\x20\x30\x40\x50\x60\x70\x80\x90\xa0\xb0\xc0\xd0\xe0\xf0", 16);

// Used both on its own and nested inside the client's session control message, so the same values
// are checked at two depths.
ConnectionConfig fullConfig() {
  ConnectionConfig config;
  config.set_session_type(SESSION_TYPE_DESKTOP_MANAGER);
  config.set_server_address("relay.example.net");
  config.set_server_port(443);
  // Not plain ASCII: the name has four letters but takes five bytes in UTF-8.
  config.set_peer_name("Büro");
  config.mutable_request()->set_id(kToken);
  // Starts with a NUL, so the length must be given here as well.
  config.mutable_request()->set_data(std::string("\x00\xff", 2));
  config.mutable_request()->set_role(Request::VIEWER);
  config.mutable_request()->set_param(7);
  config.mutable_request()->set_type(Request::FILES);
  config.mutable_proxy_info()->set_proxy_type(ProxyInfo::SOCKS);
  config.mutable_proxy_info()->set_proxy_address("10.0.0.1");
  config.mutable_proxy_info()->set_proxy_port(1080);
  config.mutable_proxy_info()->set_proxy_login("user");
  config.mutable_proxy_info()->set_proxy_password("secret");
  config.set_url_path("/rm");
  config.set_secure(true);
  return config;
}

// One richly filled message of every schema file goes through a serialise and parse cycle and
// keeps what later code reads of it.
TEST(RoundTripTest, RepresentativeMessageOfEachSchema) {
  // Each entry pairs a name for the failure trace with a function that builds, reparses and checks
  // its own messages. A new schema is covered by adding an entry here.
  const std::vector<std::pair<const char*, std::function<void()>>> cases = {
      {"agent_control",
       [] {
         // Nothing is set, so this covers the message without content, for which reparsed() skips
         // the truncation step.
         AgentStopRequest request;
         reparsed(request);
       }},
      {"session: connection config",
       [] {
         const ConnectionConfig copy = reparsed(fullConfig());
         EXPECT_EQ("relay.example.net", copy.server_address());
         EXPECT_EQ(443u, copy.server_port());
         EXPECT_EQ("Büro", copy.peer_name());
         EXPECT_EQ(kToken, copy.request().id());
         EXPECT_EQ(Request::VIEWER, copy.request().role());
         // Presence is checked apart from the value, because a reader must be able to tell a field
         // that was sent from one that merely returns its default.
         EXPECT_TRUE(copy.request().has_type());
         EXPECT_EQ(Request::FILES, copy.request().type());
         EXPECT_EQ(ProxyInfo::SOCKS, copy.proxy_info().proxy_type());
         EXPECT_EQ("secret", copy.proxy_info().proxy_password());
         EXPECT_EQ("/rm", copy.url_path());
         // The same distinction for a bool: false and absent read alike unless presence survives.
         EXPECT_TRUE(copy.has_secure());
         EXPECT_TRUE(copy.secure());
       }},
      {"session: response, status and version",
       [] {
         Response response;
         response.set_id(kToken);
         response.set_result(Response::ERR);
         // The error is a nested message with an enum of its own, so this checks a code two levels
         // down along with its text.
         response.mutable_error()->set_code(Response::Error::INCOMPATIBLE);
         response.mutable_error()->set_message("protocol 3 expected");
         const Response response_copy = reparsed(response);
         EXPECT_EQ(Response::Error::INCOMPATIBLE, response_copy.error().code());
         EXPECT_EQ("protocol 3 expected", response_copy.error().message());

         SessionStatusUpdate status;
         status.set_id("00010203-0405-0607-0809-0a0b0c0d0e0f");
         status.mutable_hadshake_status()->set_state(HandshakeStatus::HANDSHAKE_STATE_FAIL);
         status.mutable_hadshake_status()->set_error(
             HandshakeStatus::HANDSHAKE_ERROR_INCOMPATIBLE_PROTOCOL);
         const SessionStatusUpdate status_copy = reparsed(status);
         // The case value tells which alternative of the update was parsed; reading the handshake
         // status alone would return defaults if another one were set.
         EXPECT_EQ(SessionStatusUpdate::kHadshakeStatus, status_copy.update_case());
         EXPECT_EQ(HandshakeStatus::HANDSHAKE_ERROR_INCOMPATIBLE_PROTOCOL,
                   status_copy.hadshake_status().error());

         Version version;
         version.set_major(5);
         version.set_minor(5);
         version.set_patch(6);
         version.set_build(2489);
         const Version version_copy = reparsed(version);
         EXPECT_EQ(5, version_copy.major());
         EXPECT_EQ(5, version_copy.minor());
         EXPECT_EQ(2489, version_copy.build());
       }},
      {"client_ipc: session control",
       [] {
         client::AppIpcMessage message;
         auto* control = message.mutable_session_control();
         control->set_session_type(SESSION_TYPE_DESKTOP_MANAGER);
         control->set_request(client::ClientSessionControl::START);
         *control->mutable_connection_config() = fullConfig();
         const client::AppIpcMessage copy = reparsed(message);
         // Fatal, because the lines below read the session control and would only repeat the
         // failure with default values if another payload had been parsed. The return leaves just
         // this lambda, so the remaining cases still run.
         ASSERT_EQ(client::AppIpcMessage::kSessionControl, copy.payload_case());
         EXPECT_EQ(client::ClientSessionControl::START, copy.session_control().request());
         EXPECT_EQ(443u, copy.session_control().connection_config().server_port());
       }},
      {"client_ipc: status update and statistics",
       [] {
         client::ClientAgentIpcMessage message;
         auto* update = message.mutable_status_update();
         update->set_session_type(SESSION_TYPE_FILE_TRANSFER);
         update->mutable_status()->set_id("00000000-0000-0000-0000-000000000000");
         // The reason lies three messages deep: status update, status, connection status.
         update->mutable_status()->mutable_connection_status()->set_termination_reason(
             TERMINATION_REASON_SOCKET_TIMEOUT);
         const client::ClientAgentIpcMessage copy = reparsed(message);
         EXPECT_EQ(TERMINATION_REASON_SOCKET_TIMEOUT,
                   copy.status_update().status().connection_status().termination_reason());

         client::ClientAgentIpcMessage statistics;
         auto* response = statistics.mutable_statistics_response();
         response->set_frame_rate(30);
         response->set_bits_per_pixel(32);
         response->set_average_rx_speed(1000);
         response->set_average_tx_speed(10);
         // The largest uint64_t, which a 32-bit counter would cut short.
         response->set_rx_bytes(std::numeric_limits<uint64_t>::max());
         response->set_tx_bytes(100);
         response->set_duration(10);
         const client::ClientAgentIpcMessage statistics_copy = reparsed(statistics);
         EXPECT_EQ(std::numeric_limits<uint64_t>::max(),
                   statistics_copy.statistics_response().rx_bytes());
         EXPECT_EQ(10u, statistics_copy.statistics_response().duration());
       }},
      {"desktop_manager_ipc",
       [] {
         client::DesktopManagerMessage message;
         auto* frame = message.mutable_frame_signal()->mutable_frame();
         frame->set_id(-5);
         frame->set_width(1920);
         frame->set_height(1080);
         // 1920 pixels of four bytes each make 7680 bytes per row.
         frame->set_stride(7680);
         const client::DesktopManagerMessage copy = reparsed(message);
         EXPECT_EQ(-5, copy.frame_signal().frame().id());
         EXPECT_EQ(7680, copy.frame_signal().frame().stride());

         client::AppToDesktopManager command;
         command.mutable_drag_action()->set_type(DragAction::DRAG_ACTION_OVER);
         // Coordinates may be negative, so the sign has to survive the trip.
         command.mutable_drag_action()->set_x(-10);
         EXPECT_EQ(-10, reparsed(command).drag_action().x());

         client::DataTransferMessage transfer;
         transfer.mutable_file_transfer()->set_op(client::ClipboardFileTransfer::OP_DND_PROGRESS);
         transfer.mutable_file_transfer()->set_filename("a.txt");
         // 5 * 2^30 bytes, more than 32 bits can hold.
         transfer.mutable_file_transfer()->set_size(5368709120u);
         EXPECT_EQ(5368709120u, reparsed(transfer).file_transfer().size());
       }},
      {"clipboard_event",
       [] {
         ClipboardEvent event;
         // The top bit is set, so the id is above the range of int32_t and must stay unsigned. The
         // stream id below has its top bit set too.
         event.set_clip_data_id(0xdeadbeef);
         auto* request = event.mutable_file_contents_req();
         request->set_stream_id(0x80000001);
         // The list index is signed, unlike the ids around it.
         request->set_list_index(-1);
         request->set_flags(FileContentsRequest::FILECONTENTS_RANGE);
         // Twice 524288, which makes this the third range of a file read in pieces of that size.
         request->set_position(1048576);
         request->set_size(524288);
         const ClipboardEvent copy = reparsed(event);
         EXPECT_EQ(0xdeadbeefu, copy.clip_data_id());
         EXPECT_EQ(-1, copy.file_contents_req().list_index());
         EXPECT_EQ(1048576u, copy.file_contents_req().position());
       }},
      {"clipboard_formats",
       [] {
         FileContentsResponse response;
         response.set_result(FileContentsResponse::RESULT_OK);
         response.set_stream_id(9);
         // Eight bytes that begin with a NUL; the explicit length keeps them all, and the size
         // check below would show a string cut at the first one.
         response.set_data(std::string("\x00\x00\x00\x40\x01\x00\x00\x00", 8));
         EXPECT_EQ(8u, reparsed(response).data().size());
       }},
      {"data_transfer",
       [] {
         // A different type from the HostToClient of the desktop stream further down, which lives
         // directly in `proto`.
         data_transfer::HostToClient message;
         auto* event = message.mutable_clipboard_event();
         event->set_clip_data_id(3);
         // Choosing the format data response also selects the event's case. A failed result may
         // still carry data, and both are written.
         event->mutable_format_data_res()->set_result(FormatDataResponse::RESULT_FAIL);
         event->mutable_format_data_res()->set_data("x");
         const data_transfer::HostToClient copy = reparsed(message);
         EXPECT_EQ(ClipboardEvent::kFormatDataRes, copy.clipboard_event().event_case());
         EXPECT_EQ(FormatDataResponse::RESULT_FAIL,
                   copy.clipboard_event().format_data_res().result());
       }},
      {"desktop_stream",
       [] {
         // Video packet, cursor shape and extension are set in one message and read back together,
         // so setting one must not clear another as alternatives of a oneof would.
         HostToClient message;
         auto* video = message.mutable_video_packet();
         video->set_encoding(VIDEO_ENCODING_ZSTD);
         auto* format = video->mutable_format();
         format->mutable_video_rect()->set_width(800);
         format->mutable_video_rect()->set_height(600);
         format->mutable_pixel_format()->set_bits_per_pixel(32);
         format->mutable_pixel_format()->set_red_shift(16);
         // Only the width is set; a message that is filled in part must write the same bytes again
         // too.
         format->mutable_screen_size()->set_width(1600);
         format->set_value_4(4);
         auto* rect = video->add_dirty_rect();
         rect->set_width(800);
         rect->set_height(1);
         // 599 is the last row of the 600-row picture. The other three fields stay unset, and the
         // rectangle must still count as a second entry.
         video->add_dirty_rect()->set_y(599);
         // A hundred NUL bytes, built by count because no literal would show their length.
         video->set_data(std::string(100, '\0'));
         message.mutable_cursor_shape()->set_hotspot_x(3);
         message.mutable_extension()->set_name("select_screen");
         const HostToClient copy = reparsed(message);
         EXPECT_EQ(600, copy.video_packet().format().video_rect().height());
         EXPECT_EQ(16u, copy.video_packet().format().pixel_format().red_shift());
         EXPECT_EQ(2, copy.video_packet().dirty_rect_size());
         EXPECT_EQ(599, copy.video_packet().dirty_rect(1).y());
         EXPECT_EQ(3, copy.cursor_shape().hotspot_x());
         EXPECT_EQ("select_screen", copy.extension().name());

         AudioPacket audio;
         audio.set_value_1(-3);
         audio.add_data("frame one");
         // A chunk made of a single NUL must remain a chunk, which the count of 2 below confirms.
         audio.add_data(std::string(1, '\0'));
         audio.set_encoding(AUDIO_ENCODING_OPUS);
         audio.set_sampling_rate(AudioPacket::SAMPLING_RATE_48000);
         audio.set_bytes_per_sample(AudioPacket::BYTES_PER_SAMPLE_2);
         audio.set_channels(AudioPacket::CHANNELS_STEREO);
         const AudioPacket audio_copy = reparsed(audio);
         EXPECT_EQ(2, audio_copy.data_size());
         // The enum's number is the rate itself, so code may use it in arithmetic without a
         // lookup; the channel count works the same way.
         EXPECT_EQ(48000, audio_copy.sampling_rate());
         EXPECT_EQ(2, audio_copy.channels());

         ClientToHost request;
         request.mutable_file_manager_request()->set_id(kToken);
         // The temporary copy lives until the end of the full expression, so the id may be
         // compared directly without naming the copy.
         EXPECT_EQ(kToken, reparsed(request).file_manager_request().id());
       }},
      {"desktop_input",
       [] {
         DesktopConfig config;
         config.set_flags(ENABLE_CURSOR_SHAPE | ENABLE_CLIPBOARD | CURSOR_POSITION);
         config.set_option_2(-2);
         config.mutable_pixel_format()->set_blue_max(255);
         config.set_option_4(4);
         config.set_option_5(5);
         config.set_option_6(6);
         config.set_option_7(7);
         config.set_capabilities(DESKTOP_CAPABILITIES_DEFAULT | DESKTOP_CAPABILITIES_FILE_MANAGER);
         const DesktopConfig copy = reparsed(config);
         // 128 + 2 + 1: the three flags joined by OR. Comparing with a number and not with the
         // constants also fixes the constants' values, on which both ends must agree.
         EXPECT_EQ(131u, copy.flags());
         EXPECT_EQ(-2, copy.option_2());
         EXPECT_EQ(7, copy.option_7());
         // 16 + 1, the two capabilities combined.
         EXPECT_EQ(17u, copy.capabilities());

         CursorShape shape;
         shape.set_flags(CursorShape::RESET_CACHE | 5);
         shape.set_width(32);
         shape.set_height(32);
         shape.set_hotspot_y(1);
         shape.set_data("zstd");
         shape.set_dpi_x(0);
         shape.set_dpi_y(120);
         // 64 + 5: the flag shares its field with a small number, and neither may disturb the
         // other.
         EXPECT_EQ(69u, reparsed(shape).flags());

         MouseEvent mouse;
         mouse.set_mask(MouseEvent::LEFT_BUTTON | MouseEvent::WHEEL_DOWN);
         mouse.set_x(-1);
         // 16 + 1, a button and a wheel direction held in one mask.
         EXPECT_EQ(17u, reparsed(mouse).mask());

         DesktopConfigRequest request;
         // Several extension names travel in one string, separated by semicolons.
         request.set_extensions("select_screen;power_control");
         request.set_value_2(2);
         request.set_value_3(3);
         request.set_capabilities(DESKTOP_CAPABILITIES_CLIPBOARD);
         EXPECT_EQ(4u, reparsed(request).capabilities());
       }},
      {"desktop_extensions",
       [] {
         ScreenList list;
         auto* screen = list.add_screens();
         // Screen ids may be negative, and the current screen below refers to this same id.
         screen->set_id(-1);
         screen->set_title("Built-in Retina Display");
         // A screen to the left of the origin has a negative x.
         screen->mutable_position()->set_x(-1920);
         screen->mutable_resolution()->set_width(3024);
         screen->mutable_dpi()->set_y(144);
         list.set_current_screen(-1);
         // Needs more than 32 bits. The int64_t comes before the shift, since shifting a plain int
         // by 40 would be undefined.
         list.set_primary_screen(int64_t{1} << 40);
         list.add_resolutions()->set_height(1080);
         const ScreenList copy = reparsed(list);
         EXPECT_EQ(-1920, copy.screens(0).position().x());
         EXPECT_EQ(144, copy.screens(0).dpi().y());
         EXPECT_EQ(int64_t{1} << 40, copy.primary_screen());
         EXPECT_EQ(1080, copy.resolutions(0).height());

         DataTransferRequest request;
         // The same 16 raw bytes as in the session request, here in a field of another message.
         request.set_token(kToken);
         EXPECT_EQ(kToken, reparsed(request).token());
       }},
      {"drag_action",
       [] {
         // The action on its own; the desktop manager case above carries one nested in a command.
         DragAction action;
         action.set_type(DragAction::DRAG_ACTION_DROP);
         action.set_x(1);
         action.set_y(-1);
         EXPECT_EQ(DragAction::DRAG_ACTION_DROP, reparsed(action).type());
       }},
      {"drag_event",
       [] {
         DragEvent event;
         event.mutable_file_contents_res()->set_result(FileContentsResponse::RESULT_OK);
         event.mutable_file_contents_res()->set_data("bytes");
         const DragEvent copy = reparsed(event);
         // The case is read as well as the data, to show that the response was recognised as the
         // event's chosen alternative.
         EXPECT_EQ(DragEvent::kFileContentsRes, copy.event_case());
         EXPECT_EQ("bytes", copy.file_contents_res().data());
       }},
      {"dragboard",
       [] {
         client::Dragboard dragboard;
         dragboard.add_files()->set_filename("/Users/a/Photos");
         dragboard.add_files()->set_filename("/Users/a/notes.txt");
         const client::Dragboard copy = reparsed(dragboard);
         // Fatal, because files(1) below would be out of range if an entry were lost.
         ASSERT_EQ(2, copy.files_size());
         EXPECT_EQ("/Users/a/notes.txt", copy.files(1).filename());
       }},
      {"file_descriptors",
       [] {
         FileDescriptorList list;
         auto* folder = list.add_descriptors();
         folder->set_flags(16484);
         folder->set_attributes(FileDescriptor::FILE_ATTR_DIRECTORY);
         // Far beyond 32 bits, so a narrowed time field would show here.
         folder->set_last_write_time(132539328000000000u);
         folder->set_file_name("Photos");
         auto* file = list.add_descriptors();
         file->set_attributes(FileDescriptor::FILE_ATTR_NORMAL);
         // The size is split into two 32-bit halves. Both are set to all ones, which together
         // stand for 2^64 - 1, so a half read as signed or dropped would be noticed.
         file->set_file_size_high(0xffffffffu);
         file->set_file_size_low(0xffffffffu);
         // The folder is an entry of its own, and this file names it again as the start of its
         // relative path.
         file->set_file_name("Photos/2020/x.jpg");
         const FileDescriptorList copy = reparsed(list);
         EXPECT_EQ(132539328000000000u, copy.descriptors(0).last_write_time());
         EXPECT_EQ(0xffffffffu, copy.descriptors(1).file_size_high());
         EXPECT_EQ("Photos/2020/x.jpg", copy.descriptors(1).file_name());
       }},
      {"file_transfer",
       [] {
         FileRequest request;
         auto* packet = request.mutable_packet();
         packet->set_flags(FilePacket::FIRST_PACKET);
         // One byte more than the data of this first packet, as for a file that needs a second
         // packet.
         packet->set_file_size(524289);
         packet->set_data(std::string(524288, 'x'));
         const FileRequest copy = reparsed(request);
         EXPECT_EQ(FileRequest::kPacket, copy.payload_case());
         EXPECT_EQ(524288u, copy.packet().data().size());

         FileReply reply;
         reply.set_error(FILE_ERROR_SUCCESS);
         auto* drive = reply.mutable_drive_list()->add_item();
         drive->set_type(DriveList::Item::TYPE_ROOT_DIRECTORY);
         drive->set_path("/");
         // Both space fields are signed, so -1 must come back as -1 and not as a huge number.
         drive->set_total_space(-1);
         drive->set_free_space(-1);
         const FileReply reply_copy = reparsed(reply);
         EXPECT_EQ(FILE_ERROR_SUCCESS, reply_copy.error());
         EXPECT_EQ(-1, reply_copy.drive_list().item(0).free_space());

         FileRequest upload;
         upload.mutable_upload_request()->set_path("/tmp/a");
         upload.mutable_upload_request()->set_overwrite(true);
         // Read through the temporary copy; a lost bool would come back as false and fail.
         EXPECT_TRUE(reparsed(upload).upload_request().overwrite());
       }},
      {"file_list",
       [] {
         FileList list;
         auto* item = list.add_item();
         // Nine Cyrillic letters, which take 18 bytes in UTF-8.
         item->set_name("Документы");
         item->set_size(4096);
         // A negative time must be kept as it is, so the field has to be signed.
         item->set_modification_time(-1);
         item->set_is_directory(true);
         const FileList copy = reparsed(list);
         EXPECT_EQ("Документы", copy.item(0).name());
         EXPECT_EQ(-1, copy.item(0).modification_time());
         EXPECT_TRUE(copy.item(0).is_directory());

         RenameRequest rename;
         rename.set_old_name("/a/b");
         rename.set_new_name("/a/c");
         EXPECT_EQ("/a/c", reparsed(rename).new_name());
       }},
      {"file_manager_ipc",
       [] {
         client::AppToFileManager command;
         command.set_target(client::FILE_TASK_TARGET_REMOTE);
         auto* transfer = command.mutable_transfer_request();
         transfer->set_name("Photos");
         // The doubled backslashes are C++ escapes, so the path is sent with single ones. Source
         // and target use different separators, and the message carries both as they are.
         transfer->set_source("C:\\Users\\b");
         transfer->set_target("/Users/a");
         // 5368709120 bytes. 5 << 30 would not fit an int, so the operand is widened first.
         transfer->set_size(int64_t{5} << 30);
         transfer->set_is_directory(true);
         const client::AppToFileManager copy = reparsed(command);
         EXPECT_EQ(client::FILE_TASK_TARGET_REMOTE, copy.target());
         EXPECT_EQ(int64_t{5} << 30, copy.transfer_request().size());

         client::AppToFileManager control;
         // Asking for the nested action creates the transfer control around it as well, so neither
         // has to be set separately.
         auto* action = control.mutable_transfer_control()->mutable_error_action();
         action->set_type(client::TransferTaskError::ALREADY_EXISTS);
         action->set_action(client::TransferTaskError::ACTION_REPLACE_ALL);
         EXPECT_EQ(client::TransferTaskError::ACTION_REPLACE_ALL,
                   reparsed(control).transfer_control().error_action().action());

         client::FileManagerMessage event;
         event.set_type(client::FILE_TASK_TYPE_FILE_TRANSFER);
         event.set_status(client::FILE_TASK_STATUS_ERROR);
         event.set_error(FILE_ERROR_DISK_FULL);
         client::TransferTaskError error;
         error.set_name("x.jpg");
         error.set_type(client::TransferTaskError::WRITE_FILE);
         error.set_actions(7);
         // The event carries its detail as bytes and not as a typed field, so the error message is
         // serialised on its own first and a reader has to know from the event which type to
         // parse.
         event.set_data(error.SerializeAsString());
         const client::FileManagerMessage event_copy = reparsed(event);
         // The target was never set and must still be absent after parsing, not present with a
         // default value.
         EXPECT_FALSE(event_copy.has_target());
         client::TransferTaskError error_copy;
         // The second stage of parsing: the inner bytes must have come through the outer message
         // unchanged. It is fatal because `error_copy` would have nothing useful to compare after
         // a failure.
         ASSERT_TRUE(error_copy.ParseFromString(event_copy.data()));
         EXPECT_EQ(7u, error_copy.actions());
       }},
      {"geometry",
       [] {
         // The lowest and highest int32_t in one message. Parsing accepts such a rectangle;
         // judging whether it fits a frame is left to the geometry checks.
         Rect rect;
         rect.set_x(-5);
         rect.set_y(std::numeric_limits<int32_t>::min());
         rect.set_width(std::numeric_limits<int32_t>::max());
         rect.set_height(1);
         const Rect copy = reparsed(rect);
         EXPECT_EQ(std::numeric_limits<int32_t>::min(), copy.y());
         EXPECT_EQ(std::numeric_limits<int32_t>::max(), copy.width());
       }},
      {"text_clipboard",
       [] {
         TextOnlyClipboardEvent event;
         event.set_mime_type("text/plain; charset=UTF-8; compression=ZSTD");
         // The data is only carried and never decompressed here. Two of its bytes are above 0x7f,
         // so it must be treated as raw bytes in spite of the text type.
         event.set_data(std::string("\x28\xb5\x2f\xfd", 4));
         EXPECT_EQ(4u, reparsed(event).data().size());
       }},
  };

  // The bindings refer to the table's entries, so the functions are not copied.
  for (const auto& [name, run] : cases) {
    SCOPED_TRACE(name);
    // A failed ASSERT inside an entry returns from that entry alone, and the loop goes on with the
    // next. The trace set above adds the entry's name to any failure, including those raised
    // inside reparsed().
    run();
  }
}

}  // namespace
}  // namespace proto
