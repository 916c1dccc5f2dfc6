#pragma once

#include "app/AppState.h"
#include "app/AppToastCenter.h"
#include "app/Localization.h"
#include "app/Navigation.h"

#include <QtQml/qqml.h>

// Core objects the views read through properties; they are made in C++ only.
struct AppStateForeign {
    Q_GADGET
    QML_FOREIGN(AppState)
    QML_NAMED_ELEMENT(AppState)
    QML_UNCREATABLE("made in C++ only")
};
struct NavigationStateForeign {
    Q_GADGET
    QML_FOREIGN(NavigationState)
    QML_NAMED_ELEMENT(NavigationState)
    QML_UNCREATABLE("made in C++ only")
};
struct AppLocalizationForeign {
    Q_GADGET
    QML_FOREIGN(AppLocalization)
    QML_NAMED_ELEMENT(AppLocalization)
    QML_UNCREATABLE("made in C++ only")
};
struct AppToastCenterForeign {
    Q_GADGET
    QML_FOREIGN(AppToastCenter)
    QML_NAMED_ELEMENT(AppToastCenter)
    QML_UNCREATABLE("made in C++ only")
};
struct PageActivationStateForeign {
    Q_GADGET
    QML_FOREIGN(PageActivationState)
    QML_NAMED_ELEMENT(PageActivationState)
    QML_UNCREATABLE("made in C++ only")
};
