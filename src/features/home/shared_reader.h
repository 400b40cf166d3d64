// The reader that both readers share, the personal library's and the
// ensemble's, as another feature takes it: the reader's state over a sequence
// of charts (ReaderCore with its position and loads), the page views' reading
// modes, an opened PDF's handle, the notice that stands in for a chart that
// cannot be shown, and the choice between a chart and its cleaned-up copy.
// Its QML (ReaderHost, the three page views, the overlay and its bar fields,
// the picker sheet) is in the application's one QML module. The personal
// shell around it is HomePage; the ensemble's is EnsembleReaderBody.
#pragma once

#include "features/home/enhance/enhanced_open.h"
#include "features/home/models/pdf_view_variant.h"
#include "features/home/pdf/pdf_document_ref.h"
#include "features/home/pdf/reader_core.h"
#include "features/home/widgets/chart_unavailable/chart_unavailable.h"
