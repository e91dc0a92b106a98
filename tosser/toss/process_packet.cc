#include "tosser/toss/process_packet.h"

#include "common/helpers.h"
#include "common/message_base.h"
#include "common/packet_reader.h"
#include "tosser/error_exit.h"
#include "tosser/toss/echomail_toss.h"
#include "tosser/toss/netmail_import.h"
#include "tosser/toss/text_lead.h"

namespace mv {
namespace {

void openMessageBase(Run& run, MessageBase& base) {
  switch (base.openBase(run.baseFiles)) {
    case BaseOpenStatus::kOpened: return;
    case BaseOpenStatus::kCountsDisagree:
      haltOnError(run, "Qbbs-Message-Base corrupted, rebuilt index-files");
    case BaseOpenStatus::kCannotOpen: haltOnError(run, "Qbbs-Message-Base open error");
  }
}

void openPacket(Run& run, PacketReader& reader, const std::string& name, PacketHeader& header) {
  switch (reader.openPacket(name, header)) {
    case PacketOpenStatus::kOpened: return;
    case PacketOpenStatus::kCannotOpen: haltOnError(run, "*.pkt-open error");
    case PacketOpenStatus::kInsufficientSpace: haltOnError(run, "Insuffizient diskspace");
  }
}

void walkMessages(TossRun& toss, MessageBase& base, PacketReader& reader) {
  while (reader.readWord() == 2) {
    PackedMessage message = reader.readMessageHeader();
    TextLead lead = readTextLead(reader);
    if (lead.isEchomail()) tossEchomail(toss, base, message, reader);
    else importNetmail(toss, message, lead, reader);
  }
}

}  // namespace

std::string destinationText(const PacketHeader& h) {
  std::string netNode = std::to_string(h.destNet) + "/" + std::to_string(h.destNode);
  if (h.destZone4d == 0) return netNode;
  return std::to_string(h.destZone4d) + ":" + netNode + "." + std::to_string(h.destPoint);
}

int matchingAddressEntry(const ConfigRecord& config, const std::string& destination) {
  int match = -1;
  for (int k = 0; k < kAddressEntries; ++k)
    if (config.Aka[k].OriginText == destination) match = k;
  return match;
}

std::string packetPassword(const PacketHeader& header) {
  std::string password = upperCase(header.password);
  while (!password.empty() && password.back() == '\0') password.pop_back();
  return password;
}

void processPacket(TossRun& toss, const std::string& name) {
  Run& run = toss.run;
  showText("Processing: " + name + "   Destination: ");
  MessageBase& base = toss.base;
  openMessageBase(run, base);
  PacketReader reader;
  PacketHeader header;
  openPacket(run, reader, name, header);

  std::string destination = destinationText(header);
  int entry = matchingAddressEntry(run.config, destination);
  std::string logText;
  if (entry >= 0) {
    showLine(destination);
  } else {
    showLine("Alien-Packet, adressed to " + destination);
    logText = name + " to " + destination + " ";
  }

  bool passwordAccepted = true;
  if (entry >= 0) {
    const std::string& expected = run.config.Aka[entry].PacketPassword;
    passwordAccepted = expected.empty() || packetPassword(header) == expected;
  }
  if (!passwordAccepted) {
    showLine("Password-Error");
    if (logText.empty()) logText = name + " ";
    logText += "password-error ";
  }

  if (passwordAccepted && (entry >= 0 || run.options.AllPackets)) {
    walkMessages(toss, base, reader);
    // The base is on disk before the packet goes, so a run that dies in between
    // tosses the packet twice rather than losing it.
    base.closeBase();
    reader.closePacket(PacketClose::kErase);
    if (!logText.empty()) logLine(run, logText + "processed");
  } else {
    reader.closePacket(PacketClose::kLeave);
    showLine("Paket not processed");
    logLine(run, logText + "not processed");
    base.closeBase();
  }
}

}  // namespace mv
