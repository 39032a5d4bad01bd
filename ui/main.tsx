import { StrictMode, useEffect, useState } from 'react';
import { createRoot } from 'react-dom/client';
import './shell/index.css';
import { checkSystemRequirements, type SystemRequirements } from './bridge';

// Stand-in root until the workstation's views land: it proves the page
// reaches the host through the bridge.
function Placeholder() {
  const [requirements, setRequirements] = useState<SystemRequirements | null>(null);
  useEffect(() => {
    checkSystemRequirements().then(setRequirements, (e) => console.error('Environment check failed:', e));
  }, []);
  return (
    <main className="min-h-screen bg-slate-50 p-8 font-sans text-slate-700">
      <h1 className="text-2xl font-extrabold tracking-tight">Halvene Data Engine</h1>
      <p data-testid="requirements">{requirements ? JSON.stringify(requirements) : 'Checking the environment...'}</p>
    </main>
  );
}

createRoot(document.getElementById('root')!).render(
  <StrictMode>
    <Placeholder />
  </StrictMode>,
);
