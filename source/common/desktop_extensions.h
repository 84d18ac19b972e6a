#ifndef COMMON_DESKTOP_EXTENSIONS_H
#define COMMON_DESKTOP_EXTENSIONS_H

// Names of the desktop stream's extensions: the `name` of a proto::DesktopExtension, whose data
// is the serialised payload of that extension.
namespace common {

inline constexpr char kSelectScreenExtension[] = "select_screen";
inline constexpr char kPreferredSizeExtension[] = "preferred_size";
inline constexpr char kVideoRecordingExtension[] = "video_recording";
inline constexpr char kPowerControlExtension[] = "power_control";
inline constexpr char kFileManagerExtension[] = "file_transfer";
inline constexpr char kDataTransferExtension[] = "data_transfer";
inline constexpr char kTaskManagerExtension[] = "task_manager";

}  // namespace common

#endif  // COMMON_DESKTOP_EXTENSIONS_H
