import { useEffect, useState } from 'react';
import { LocalDatabase } from '../../data/localDatabase';
import { STATS_FAILED_CONSOLE } from './texts';

export interface HomeCounts {
  unitCount: number;
  logicCount: number;
  ingestionCount: number;
}

// The three counts, read one after another once per visit and set together:
// all or nothing, so a failing store shows zeros rather than a mix.
export function useHomeCounts(): HomeCounts {
  const [counts, setCounts] = useState<HomeCounts>({ unitCount: 0, logicCount: 0, ingestionCount: 0 });
  useEffect(() => {
    let current = true;
    void (async () => {
      try {
        const store = LocalDatabase();
        const units = await store.getProjects();
        const logics = await store.getSchemas();
        const ingestions = await store.getHistory();
        if (current) setCounts({ unitCount: units.length, logicCount: logics.length, ingestionCount: ingestions.length });
      } catch (error) {
        console.error(STATS_FAILED_CONSOLE, error);
      }
    })();
    return () => {
      current = false;
    };
  }, []);
  return counts;
}
