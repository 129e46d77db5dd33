/*
 * Ends a failed handler: FailureLog::None only shows the description in an OK box; other routes go
 * to StandardFailure, which logs the description only for CodeAndDescription; anything thrown is
 * swallowed.
 */
#include "core/handler.h"

#include "core/log.h"
#include "core/services.h"

namespace veltar::handlers {

void EndHandler(Context& ctx, const FailureRoute& route, const RuntimeError& failure) {
    try {
        if (route.log == FailureLog::None) {
            ctx.services.ui.messageBox(failure.description(), kProgramTitle, Icon::None,
                                       Buttons::Ok);
        } else {
            StandardFailure(ctx, route.code, failure, route.showBox,
                            route.log == FailureLog::CodeAndDescription);
        }
    } catch (const std::exception&) {
    }
}

}  // namespace veltar::handlers
