import { useState } from 'react';
import type { TriggerToast } from '../../components/overlays';
import { LocalDatabase } from '../../data/localDatabase';
import { isJsonObject } from '../../data/records';
import { requestDownloadModel, requestListModels } from '../../data/serviceClient';
import { installDescription, listedModels, modelId, serviceMessage, storedRules } from './marketRules';
import {
  DOWNLOAD_FAILED,
  DOWNLOAD_REFUSED,
  MARKET_PREFIX,
  MARKET_UNREACHABLE,
  MARKETPLACE_NETWORK_ERROR,
  MARKETPLACE_REFUSED,
  MODEL_INSTALLED,
  NETWORK_ERROR,
} from './texts';

export type MarketModelEntry = Record<string, unknown>;

export interface Marketplace {
  marketModels: MarketModelEntry[];
  isMarketLoading: boolean;
  marketError: string;
  installingId: number | string | null;
  loadMarketplace(): Promise<void>;
  installModel(model: MarketModelEntry): Promise<void>;
}

// A JSON answer that is not an object cannot be read: it counts like an
// answer that is not JSON at all.
async function objectAnswer(request: Promise<unknown>): Promise<Record<string, unknown>> {
  const answer = await request;
  if (!isJsonObject(answer)) throw new Error('not an object');
  return answer;
}

// The marketplace tab: the service's catalogue and the installing of its
// models as new local logics. The service decides prices and ownership; the
// Lab only shows and stores what it answers. Nothing here writes to the
// console.
export function useMarketplace({
  token,
  triggerToast,
  loadLogics,
  showLocalLogics,
}: {
  token: string;
  triggerToast: TriggerToast;
  loadLogics: () => Promise<void>;
  showLocalLogics: () => void;
}): Marketplace {
  const [marketModels, setMarketModels] = useState<MarketModelEntry[]>([]);
  const [isMarketLoading, setIsMarketLoading] = useState(false);
  const [marketError, setMarketError] = useState('');
  const [installingId, setInstallingId] = useState<number | string | null>(null);

  // The former cards stay under a loading ring or an error.
  const loadMarketplace = async () => {
    setIsMarketLoading(true);
    setMarketError('');
    try {
      const answer = await objectAnswer(requestListModels(token));
      if (answer.success) setMarketModels(listedModels(answer.data));
      else setMarketError(serviceMessage(answer) ?? MARKETPLACE_REFUSED);
    } catch {
      setMarketError(MARKETPLACE_NETWORK_ERROR);
    } finally {
      setIsMarketLoading(false);
    }
  };

  // Every install adds a new logic, also for a model installed before.
  // A model without an id has no install button; it is never asked for.
  const installModel = async (model: MarketModelEntry) => {
    const id = modelId(model);
    if (id === null) return;
    setInstallingId(id);
    try {
      const answer = await objectAnswer(requestDownloadModel(token, id));
      if (!answer.success) {
        triggerToast('error', DOWNLOAD_FAILED, serviceMessage(answer) ?? DOWNLOAD_REFUSED);
        return;
      }
      const data = answer.data;
      if (!isJsonObject(data)) throw new Error('no data');
      const rules = storedRules(data.json_rules);
      if (rules === null) throw new Error('no rules');
      await LocalDatabase().saveSchema(`${MARKET_PREFIX}${typeof data.name === 'string' ? data.name : ''}`, rules);
      await loadLogics();
      showLocalLogics();
      triggerToast('success', MODEL_INSTALLED, installDescription(data));
    } catch {
      triggerToast('error', NETWORK_ERROR, MARKET_UNREACHABLE);
    } finally {
      setInstallingId(null);
    }
  };

  return { marketModels, isMarketLoading, marketError, installingId, loadMarketplace, installModel };
}
