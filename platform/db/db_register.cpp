/*
 * Hands the class objects of the field kinds, the data source and the vector dataset to the class
 * registry in one call.
 */
#include "platform/db/db_register.h"

#include "platform/classes/class_registry.h"
#include "platform/db/binary_field.h"
#include "platform/db/data_source.h"
#include "platform/db/date_time_field.h"
#include "platform/db/numeric_field.h"
#include "platform/db/string_field.h"
#include "platform/db/vector_dataset.h"

namespace db {

// Must run before a form resource that names one of these classes is loaded. A new field class has
// to be added to this list to be created by name; registering its base class does not cover it.
void RegisterDbClasses() {
  RegisterClasses({
      TStringField::StaticClass(), TWideStringField::StaticClass(), TGuidField::StaticClass(),
      TSmallintField::StaticClass(), TIntegerField::StaticClass(), TWordField::StaticClass(),
      TAutoIncField::StaticClass(), TLargeintField::StaticClass(), TFloatField::StaticClass(),
      TCurrencyField::StaticClass(), TBCDField::StaticClass(), TFMTBCDField::StaticClass(),
      TBooleanField::StaticClass(), TDateField::StaticClass(), TTimeField::StaticClass(),
      TDateTimeField::StaticClass(), TSQLTimeStampField::StaticClass(), TBytesField::StaticClass(),
      TVarBytesField::StaticClass(), TBlobField::StaticClass(), TMemoField::StaticClass(),
      TGraphicField::StaticClass(), TDataSource::StaticClass(), TVectorDataSet::StaticClass(),
  });
}

}  // namespace db
