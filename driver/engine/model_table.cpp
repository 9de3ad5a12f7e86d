// Placeholder until the model table lands.
#include "driver/engine/model_table.h"

ReportHandler ReportHandlerForModel(UCHAR) {
    return nullptr;
}
