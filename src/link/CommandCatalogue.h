#pragma once

#include <cstdint>

// Every command the program sends to the module and every response code it understands.
namespace zalvo::cmd {

// Command codes (program -> module).
inline constexpr std::uint8_t ReadBlock = 0x1C;        // short: 00 00 00 n 40
inline constexpr std::uint8_t WriteBlock = 0x2D;       // short: 00 00 00 n 40
inline constexpr std::uint8_t WriteData = 0x3D;        // payload: piece j, data
inline constexpr std::uint8_t Control = 0x24;          // short: function, arguments
inline constexpr std::uint8_t PasswordBlock = 0x24;    // payload: password, 00, FF...
inline constexpr std::uint8_t AnnouncePassword = 0x64; // short: 01 = log in, 00 = change

// Functions of the Control command (argument byte 0).
inline constexpr std::uint8_t FnSendEvents = 0x02;       // count high, count low
inline constexpr std::uint8_t FnRelay = 0x03;            // 01/00 relay 1 on/off, 03/02 relay 2
inline constexpr std::uint8_t FnAcknowledgeEvent = 0x04; // event number high, low
inline constexpr std::uint8_t FnTestReport = 0x05;       // 01
inline constexpr std::uint8_t FnStopAlarm = 0x06;        // 01

inline constexpr std::uint8_t Relay1On = 0x01;
inline constexpr std::uint8_t Relay1Off = 0x00;
inline constexpr std::uint8_t Relay2On = 0x03;
inline constexpr std::uint8_t Relay2Off = 0x02;

inline constexpr std::uint8_t PasswordLogin = 0x01;
inline constexpr std::uint8_t PasswordChange = 0x00;

// Block transfer arithmetic.
inline constexpr std::uint8_t BlockLengthArgument = 0x40;
inline constexpr int BlockSize = 64;
inline constexpr int ParameterBlockCount = 42;
inline constexpr std::uint8_t IdentityBlock = 0xFE;
inline constexpr int PieceCount = 6;
inline constexpr int PieceDataSize = 12;

// Response codes (module -> program), matched on the low six bits unless noted.
inline constexpr std::uint8_t ShortComment = 0x21;
inline constexpr std::uint8_t LongComment = 0x31;
inline constexpr std::uint8_t ShortState = 0x22;
inline constexpr std::uint8_t LongState = 0x32;
inline constexpr std::uint8_t ShortAtCommand = 0x23;
inline constexpr std::uint8_t LongAtCommand = 0x33; // whole byte
inline constexpr std::uint8_t Answer = 0x24;        // '$'
inline constexpr std::uint8_t ShortDtmf = 0x25;
inline constexpr std::uint8_t LongDtmf = 0x35;   // whole byte
inline constexpr std::uint8_t FullStatus = 0x34; // '4', whole byte
inline constexpr std::uint8_t BlockHeader = 0x2C;
inline constexpr std::uint8_t ResetAnswer = 0x2F;
inline constexpr std::uint8_t BlockPiece = 0x3C;
inline constexpr std::uint8_t WriteAck = 0x1D;

inline constexpr std::uint8_t WriteAckOk = 0x40;  // byte 14 of a 0x1D answer
inline constexpr std::uint8_t StatusMarker = '#'; // byte 10 of a status answer

// Byte 11 of a status answer.
inline constexpr std::uint8_t AnsShortStatus = 1;
inline constexpr std::uint8_t AnsEventHeader = 2;
inline constexpr std::uint8_t AnsPasswordNeeded = 3;
inline constexpr std::uint8_t AnsPasswordAccepted = 4;
inline constexpr std::uint8_t AnsNewPasswordTaken = 5;
inline constexpr std::uint8_t AnsEventLogErased = 6;
inline constexpr std::uint8_t AnsFullStatus = 7;

} // namespace zalvo::cmd
