import { Download, Loader2, Store } from 'lucide-react';
import { downloadsText, modelId, priceBadge, publisherOf, type PriceBadge } from './marketRules';
import type { Marketplace, MarketModelEntry } from './useMarketplace';
import { AVAILABLE_MODELS, BE_THE_FIRST, INSTALL, LOADING_MARKETPLACE, NO_MODELS, REDOWNLOAD, REFRESH } from './texts';

const BADGE_LOOK: Record<PriceBadge['kind'], string> = {
  owned: 'border-emerald-200 bg-emerald-50 text-emerald-700',
  priced: 'border-indigo-100 bg-indigo-50 text-indigo-700',
  free: 'border-slate-200 bg-slate-50 text-slate-500',
};

const text = (value: unknown) => (typeof value === 'string' ? value : '');

// One model: name and badge, description, downloads and publisher, and
// the install button (none for a model without an id). Every text of the
// service is shown as plain text.
function ModelCard({ model, installing, onInstall }: { model: MarketModelEntry; installing: boolean; onInstall: (() => void) | null }) {
  const badge = priceBadge(model);
  const owned = model.is_purchased === true;
  const description = text(model.description);
  const publisher = publisherOf(model.uploaded_by);
  return (
    <li data-testid="model" className="rounded-2xl border border-slate-100 bg-white p-4 transition-all duration-150 hover:border-indigo-200">
      <div className="flex items-center justify-between gap-2">
        <p data-testid="model-name" className="truncate text-xs font-bold text-slate-800">
          {text(model.name)}
        </p>
        <span data-testid="model-badge" data-kind={badge.kind} className={`shrink-0 rounded-full border px-2 py-0.5 text-[9px] font-bold ${BADGE_LOOK[badge.kind]}`}>
          {badge.text}
        </span>
      </div>
      {description !== '' && (
        <p data-testid="model-description" className="mt-2 line-clamp-2 text-[10px] leading-relaxed text-slate-500">
          {description}
        </p>
      )}
      <div className="mt-3 flex items-center justify-between gap-2 text-[9px] text-slate-400">
        <p className="flex min-w-0 items-center gap-2">
          <span data-testid="model-downloads">{downloadsText(model.downloads)}</span>
          {publisher !== null && (
            <span data-testid="model-publisher" title={text(model.uploaded_by)} className="max-w-[80px] truncate">
              {publisher}
            </span>
          )}
        </p>
        {onInstall && (
          <button
            type="button"
            data-testid="install-model"
            disabled={installing}
            onClick={onInstall}
            className={`flex shrink-0 items-center gap-1.5 rounded-lg px-3 py-1.5 text-[9px] font-bold uppercase tracking-widest transition-all duration-150 ${
              installing
                ? 'bg-slate-100 text-slate-400'
                : owned
                  ? 'bg-emerald-600 text-white hover:bg-emerald-700'
                  : 'bg-indigo-600 text-white hover:bg-indigo-700'
            }`}
          >
            {installing ? (
              <Loader2 size={12} className="animate-spin" />
            ) : (
              <>
                <Download size={10} />
                {owned ? REDOWNLOAD : INSTALL}
              </>
            )}
          </button>
        )}
      </div>
    </li>
  );
}

// The marketplace tab: head line, then the loading ring, the error or the
// empty texts, and under them always the cards of the last good load.
export function MarketplaceList({ market }: { market: Marketplace }) {
  const { marketModels, isMarketLoading, marketError } = market;
  return (
    <div data-testid="marketplace" className="space-y-3">
      <div className="flex items-center justify-between">
        <p className="text-[9px] font-bold uppercase tracking-widest text-slate-400">{AVAILABLE_MODELS}</p>
        <button
          type="button"
          data-testid="market-refresh"
          onClick={() => void market.loadMarketplace()}
          className="text-[9px] font-bold uppercase tracking-widest text-indigo-500 transition-all duration-150 hover:text-indigo-700"
        >
          {REFRESH}
        </button>
      </div>
      {isMarketLoading && (
        <div data-testid="market-loading" className="flex flex-col items-center gap-3 py-8">
          <Loader2 size={24} className="animate-spin text-indigo-500" />
          <p className="text-[10px] font-bold uppercase tracking-widest text-slate-400">{LOADING_MARKETPLACE}</p>
        </div>
      )}
      {!isMarketLoading && marketError !== '' && (
        <p data-testid="market-error" role="alert" className="rounded-2xl border border-rose-100 bg-rose-50 p-4 text-[10px] font-bold uppercase tracking-widest text-rose-500">
          {marketError}
        </p>
      )}
      {!isMarketLoading && marketError === '' && marketModels.length === 0 && (
        <div data-testid="market-empty" className="flex flex-col items-center gap-3 py-8 text-center">
          <Store size={28} className="text-slate-200" />
          <p className="text-[10px] font-bold uppercase leading-loose tracking-widest text-slate-300">
            {NO_MODELS}
            <br />
            {BE_THE_FIRST}
          </p>
        </div>
      )}
      <ul data-testid="model-list" className="space-y-3">
        {marketModels.map((model, index) => {
          const id = modelId(model);
          return (
            <ModelCard
              key={`${String(model.id)}-${index}`}
              model={model}
              installing={id !== null && market.installingId === id}
              onInstall={id === null ? null : () => void market.installModel(model)}
            />
          );
        })}
      </ul>
    </div>
  );
}
