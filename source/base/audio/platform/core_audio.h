#ifndef BASE_AUDIO_PLATFORM_CORE_AUDIO_H
#define BASE_AUDIO_PLATFORM_CORE_AUDIO_H

// The sound output interface that the audio output device is written against: the hardware
// layer's objects, properties, listeners and I/O procs, and the sample-format converter. On Linux
// an in-memory device model stands behind it (audio_device_model.h); no sound card is used.
// Numeric values are this project's own.

#include <cstdint>

using OSStatus = int32_t;
using UInt32 = uint32_t;
using SInt32 = int32_t;
using Float64 = double;
using Boolean = uint8_t;

using AudioObjectID = UInt32;
using AudioDeviceID = AudioObjectID;
using AudioObjectPropertySelector = UInt32;
using AudioObjectPropertyScope = UInt32;
using AudioObjectPropertyElement = UInt32;
using AudioFormatID = UInt32;
using AudioFormatFlags = UInt32;

inline constexpr OSStatus noErr = 0;
inline constexpr OSStatus kAudioHardwareUnspecifiedError = 1001;
inline constexpr OSStatus kAudioHardwareUnknownPropertyError = 1002;
inline constexpr OSStatus kAudioHardwareBadPropertySizeError = 1003;
inline constexpr OSStatus kAudioHardwareIllegalOperationError = 1004;
inline constexpr OSStatus kAudioHardwareBadObjectError = 1005;
inline constexpr OSStatus kAudioHardwareBadDeviceError = 1006;
inline constexpr OSStatus kAudioConverterErr_FormatNotSupported = 1101;

inline constexpr AudioObjectID kAudioObjectUnknown = 0;
inline constexpr AudioObjectID kAudioObjectSystemObject = 1;

inline constexpr AudioObjectPropertyScope kAudioObjectPropertyScopeGlobal = 1;
inline constexpr AudioObjectPropertyScope kAudioDevicePropertyScopeOutput = 2;
inline constexpr AudioObjectPropertyElement kAudioObjectPropertyElementMaster = 0;

inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyRunLoop = 101;
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDevices = 102;
inline constexpr AudioObjectPropertySelector kAudioHardwarePropertyDefaultOutputDevice = 103;
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyStreamFormat = 201;
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferSizeRange = 202;
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyBufferSize = 203;
inline constexpr AudioObjectPropertySelector kAudioDevicePropertyDeviceIsAlive = 204;

inline constexpr AudioFormatID kAudioFormatLinearPCM = 1;
inline constexpr AudioFormatFlags kAudioFormatFlagIsFloat = 0x1;
inline constexpr AudioFormatFlags kAudioFormatFlagIsSignedInteger = 0x4;
inline constexpr AudioFormatFlags kAudioFormatFlagIsPacked = 0x8;
inline constexpr AudioFormatFlags kAudioFormatFlagIsNonInterleaved = 0x20;

struct AudioObjectPropertyAddress {
  AudioObjectPropertySelector mSelector;
  AudioObjectPropertyScope mScope;
  AudioObjectPropertyElement mElement;
};

struct AudioStreamBasicDescription {
  Float64 mSampleRate;
  AudioFormatID mFormatID;
  AudioFormatFlags mFormatFlags;
  UInt32 mBytesPerPacket;
  UInt32 mFramesPerPacket;
  UInt32 mBytesPerFrame;
  UInt32 mChannelsPerFrame;
  UInt32 mBitsPerChannel;
  UInt32 mReserved;
};
static_assert(sizeof(AudioStreamBasicDescription) == 40);

struct AudioValueRange {
  Float64 mMinimum;
  Float64 mMaximum;
};

struct AudioBuffer {
  UInt32 mNumberChannels;
  UInt32 mDataByteSize;
  void* mData;
};

struct AudioBufferList {
  UInt32 mNumberBuffers;
  AudioBuffer mBuffers[1];
};

struct AudioTimeStamp {
  Float64 mSampleTime;
  uint64_t mHostTime;
};

struct AudioStreamPacketDescription {
  int64_t mStartOffset;
  UInt32 mVariableFramesInPacket;
  UInt32 mDataByteSize;
};

using AudioObjectPropertyListenerProc = OSStatus (*)(AudioObjectID object,
                                                     UInt32 number_addresses,
                                                     const AudioObjectPropertyAddress* addresses,
                                                     void* client_data);

using AudioDeviceIOProc = OSStatus (*)(AudioObjectID device,
                                       const AudioTimeStamp* now,
                                       const AudioBufferList* input_data,
                                       const AudioTimeStamp* input_time,
                                       AudioBufferList* output_data,
                                       const AudioTimeStamp* output_time,
                                       void* client_data);
// A registration of an I/O proc; each registration gets its own.
struct OpaqueAudioDeviceIOProc;
using AudioDeviceIOProcID = OpaqueAudioDeviceIOProc*;

struct OpaqueAudioConverter;
using AudioConverterRef = OpaqueAudioConverter*;

// Called by the converter on the caller's thread whenever it needs more input: sets
// |*number_packets| to what it supplies (0 for none) and points |data| at those packets.
using AudioConverterComplexInputDataProc =
    OSStatus (*)(AudioConverterRef converter,
                 UInt32* number_packets,
                 AudioBufferList* data,
                 AudioStreamPacketDescription** packet_descriptions,
                 void* user_data);

// Properties. Sizes are in bytes; a read stores the size it wrote in |*data_size|.
OSStatus AudioObjectGetPropertyData(AudioObjectID object,
                                    const AudioObjectPropertyAddress* address,
                                    UInt32 qualifier_size,
                                    const void* qualifier,
                                    UInt32* data_size,
                                    void* data);
OSStatus AudioObjectSetPropertyData(AudioObjectID object,
                                    const AudioObjectPropertyAddress* address,
                                    UInt32 qualifier_size,
                                    const void* qualifier,
                                    UInt32 data_size,
                                    const void* data);

// Listeners run on the hardware layer's notification thread. Removing one returns only once no
// call of it is running (unless it is removed from inside such a call).
OSStatus AudioObjectAddPropertyListener(AudioObjectID object,
                                        const AudioObjectPropertyAddress* address,
                                        AudioObjectPropertyListenerProc listener,
                                        void* client_data);
OSStatus AudioObjectRemovePropertyListener(AudioObjectID object,
                                           const AudioObjectPropertyAddress* address,
                                           AudioObjectPropertyListenerProc listener,
                                           void* client_data);

// I/O procs run on the device's I/O thread once started. Stopping or destroying one from that
// thread only marks it and returns; from any other thread the call returns once no I/O proc of
// the device is running.
OSStatus AudioDeviceCreateIOProcID(AudioDeviceID device,
                                   AudioDeviceIOProc proc,
                                   void* client_data,
                                   AudioDeviceIOProcID* proc_id);
OSStatus AudioDeviceDestroyIOProcID(AudioDeviceID device, AudioDeviceIOProcID proc_id);
OSStatus AudioDeviceStart(AudioDeviceID device, AudioDeviceIOProcID proc_id);
OSStatus AudioDeviceStop(AudioDeviceID device, AudioDeviceIOProcID proc_id);

OSStatus AudioHardwareUnload();

// Converts interleaved 16-bit stereo at 48 kHz to an interleaved linear PCM format (16-bit
// signed or 32-bit float, any rate, 1 to 64 channels).
OSStatus AudioConverterNew(const AudioStreamBasicDescription* source_format,
                           const AudioStreamBasicDescription* destination_format,
                           AudioConverterRef* converter);
OSStatus AudioConverterFillComplexBuffer(AudioConverterRef converter,
                                         AudioConverterComplexInputDataProc input_proc,
                                         void* input_proc_user_data,
                                         UInt32* output_packet_count,
                                         AudioBufferList* output_data,
                                         AudioStreamPacketDescription* packet_descriptions);
OSStatus AudioConverterDispose(AudioConverterRef converter);

#endif  // BASE_AUDIO_PLATFORM_CORE_AUDIO_H
