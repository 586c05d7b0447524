// The views of the twelve pages; each appends its page as the next child of the parent.
#pragma once

#include <compose/widgets/Widget.h>

class Dependencies;

namespace Ui {

void GlobalPage(Compose::Widget& parent, Dependencies* dependencies);
void BeatsPage(Compose::Widget& parent, Dependencies* dependencies);
void ReverbPage(Compose::Widget& parent, Dependencies* dependencies);
void DelayPage(Compose::Widget& parent, Dependencies* dependencies);
void SamplePage(Compose::Widget& parent, Dependencies* dependencies);
void EnvelopePage(Compose::Widget& parent, Dependencies* dependencies);
void PatternPage(Compose::Widget& parent, Dependencies* dependencies);
void DynamicsPage(Compose::Widget& parent, Dependencies* dependencies);
void DistortionPage(Compose::Widget& parent, Dependencies* dependencies);
void FilterPage(Compose::Widget& parent, Dependencies* dependencies);
void DavuvuvaPage(Compose::Widget& parent, Dependencies* dependencies);
void RecordingPage(Compose::Widget& parent, Dependencies* dependencies);

}  // namespace Ui
