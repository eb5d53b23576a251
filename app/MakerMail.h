#pragma once

// The maker's mail address, shown as a mail link in the about box and in the
// help window. This is the only place it is written down.
constexpr char MakerMail[] = "qm7tq@example.org";
