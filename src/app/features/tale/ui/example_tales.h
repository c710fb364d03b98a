#pragma once
// The two example tale files ship inside the app module as Qt resources. The store reads
// them from ":/assets/examples/..."; this makes those resources present in the process.

// Call once at start-up, before the first TaleStore::documents().
void installBundledExampleTales();
