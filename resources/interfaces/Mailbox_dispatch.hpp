// The dispatch tables and type information of MailboxLib, for whoever
// implements IMailboxEvents (IDispatchImpl) and for the mailbox server's
// type-library registration.
#ifndef MAILBOX_DISPATCH_HPP
#define MAILBOX_DISPATCH_HPP

#include "Mailbox.h"
#define COMRT_DESCRIPTION "Mailbox.desc.inc"
#include "comrt/describe_dispatch.hpp"

#endif
