import { CircleCheck, ExternalLink, TriangleAlert } from 'lucide-react';
import { DialogFrame } from '../../components/DialogFrame';
import { PrimaryButton, SecondaryButton } from '../../components/Button';
import { openUrl, type SystemRequirements } from '../../host/bridge';
import { ACROBAT_READER_DOWNLOAD_URL, LIBREOFFICE_DOWNLOAD_URL } from '../../host/settings';
import {
  INTRO,
  PDF_FOUND,
  PDF_LINK,
  PDF_MISSING,
  PDF_TITLE,
  REVERIFY,
  SKIP,
  SPREADSHEET_FOUND,
  SPREADSHEET_LINK,
  SPREADSHEET_MISSING,
  SPREADSHEET_TITLE,
  SUBTITLE,
  TITLE,
} from './texts';

// Opened in the default browser; neither awaited nor reported.
function openDownloadPage(url: string) {
  openUrl(url).catch(() => {});
}

function RequirementItem(props: { testId: string; found: boolean; title: string; foundText: string; missingText: string; link: string; url: string }) {
  return (
    <div data-testid={props.testId} data-found={String(props.found)} className="flex gap-3 rounded-2xl border border-slate-100 bg-slate-50 p-4">
      <div className={`flex h-8 w-8 shrink-0 items-center justify-center rounded-xl ${props.found ? 'bg-emerald-50 text-emerald-600' : 'bg-rose-50 text-rose-500'}`}>
        {props.found ? <CircleCheck size={16} /> : <TriangleAlert size={16} />}
      </div>
      <div className="min-w-0">
        <p className="text-xs font-bold uppercase tracking-wider text-slate-800">{props.title}</p>
        <p className="mt-1 text-[10px] leading-relaxed text-slate-500">{props.found ? props.foundText : props.missingText}</p>
        {!props.found && (
          <button
            type="button"
            onClick={() => openDownloadPage(props.url)}
            className="mt-2 inline-flex items-center gap-1 text-[9px] font-bold uppercase tracking-widest text-indigo-600 transition-all hover:text-indigo-800"
          >
            {props.link}
            <ExternalLink size={10} />
          </button>
        )}
      </div>
    </div>
  );
}

export function EnvironmentCheckDialog({ requirements, onReverify, onSkip }: { requirements: SystemRequirements; onReverify: () => void; onSkip: () => void }) {
  return (
    <DialogFrame testId="environment-dialog" className="max-w-md !p-8" layer="z-[70]">
      <div className="mb-5 flex items-center gap-4">
        <div className="flex h-12 w-12 shrink-0 items-center justify-center rounded-2xl border border-amber-100 bg-amber-50 text-amber-500">
          <TriangleAlert size={22} />
        </div>
        <div>
          <h3 className="text-sm font-extrabold uppercase tracking-tight text-slate-800">{TITLE}</h3>
          <p className="text-[9px] font-bold uppercase tracking-widest text-slate-400">{SUBTITLE}</p>
        </div>
      </div>
      <p className="mb-5 text-xs font-semibold leading-relaxed text-slate-600">{INTRO}</p>
      <div className="mb-6 space-y-3">
        <RequirementItem
          testId="requirement-spreadsheet"
          found={requirements.excel_installed}
          title={SPREADSHEET_TITLE}
          foundText={SPREADSHEET_FOUND}
          missingText={SPREADSHEET_MISSING}
          link={SPREADSHEET_LINK}
          url={LIBREOFFICE_DOWNLOAD_URL}
        />
        <RequirementItem
          testId="requirement-pdf"
          found={requirements.pdf_installed}
          title={PDF_TITLE}
          foundText={PDF_FOUND}
          missingText={PDF_MISSING}
          link={PDF_LINK}
          url={ACROBAT_READER_DOWNLOAD_URL}
        />
      </div>
      <div className="flex gap-3">
        <SecondaryButton onClick={onReverify} className="flex-1 py-3 text-[10px] tracking-widest">
          {REVERIFY}
        </SecondaryButton>
        <PrimaryButton onClick={onSkip} className="flex-1 py-3 text-[10px] tracking-widest">
          {SKIP}
        </PrimaryButton>
      </div>
    </DialogFrame>
  );
}
