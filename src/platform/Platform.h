#pragma once
// Platform services are interfaces here; their simulated backends live in
// platform/sim and the one composition root in app/ picks the set.
