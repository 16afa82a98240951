/*
 * Builds the message for a database error and throws it.
 */
#include "platform/db/db_error.h"

#include "platform/classes/component.h"

// A null or unnamed component leaves the message without a prefix.
void DatabaseError(const std::string& Message, const TComponent* Component) {
  if (Component && !Component->GetName().empty())
    throw EDatabaseError(Component->GetName() + ": " + Message);
  throw EDatabaseError(Message);
}

void DatabaseErrorFmt(std::string_view Fmt, TVarRecs Args, const TComponent* Component) {
  DatabaseError(Format(Fmt, Args), Component);
}
