#pragma once

// The fixed texts of the link, byte for byte as people and their scripts
// know them from saved logs, misspellings and trailing blanks included.
namespace LinkTexts
{
// Log lines.
constexpr char kConnected[] = "Connection established successfully.\r\n";
constexpr char kEndOfData[] = "End of Data Tranmission\r\n";
constexpr char kEndNotConfirmed[] = "End of Data not confirmed by the oximeter\r\n";
constexpr char kLiveFailure[] = "**** Connection failed. Please check connection. ****\r\n";
constexpr char kMemoryFailure[] = "*** Retry Connection failed. please check connection. ***\r\n";
// After the last record, with the record count.
constexpr char kTotalFormat[] = "Total number of Memory Data : %d \r\n";

// Port messages; the first three follow the port's name.
constexpr char kPortFails[] = " port fails !!";
constexpr char kPortSucceed[] = " port succeed ";
constexpr char kBufferSetupError[] = " Buffer setup Error ";
constexpr char kEndOfConnection[] = "End of Connection";
// The worker's only message box.
constexpr char kTxError[] = "TX error";
}  // namespace LinkTexts
